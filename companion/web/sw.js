const CACHE='@SHELL_VERSION@';
// The installed shell: kept in one cache per version so a phone opens the app
// with no link, and a new version replaces the old cache when it activates.
const SHELL=['/','/sw.js','/manifest.webmanifest','/icon-192-v2.png','/icon-512-v2.png',
  '/icon-maskable-512-v2.png','/icon-180-v2.png','/vexil/operator.jpg','/vexil/agent.jpg'];
// The page, the worker and the manifest change with the desktop; the images
// only with a new path.
const NETWORK_FIRST=['/','/sw.js','/manifest.webmanifest'];
const ICON='/icon-192-v2.png';

self.addEventListener('install',e=>{
  e.waitUntil((async()=>{
    try{const c=await caches.open(CACHE);await c.addAll(SHELL);}catch(_){}
    await self.skipWaiting();
  })());
});

self.addEventListener('activate',e=>{
  e.waitUntil((async()=>{
    const names=await caches.keys();
    await Promise.all(names.filter(n=>n!==CACHE).map(n=>caches.delete(n)));
    await self.clients.claim();
  })());
});

async function networkFirst(request){
  try{
    const reply=await fetch(request);
    try{const c=await caches.open(CACHE);await c.put(request,reply.clone());}catch(_){}
    return reply;
  }catch(err){
    const cached=await caches.match(request);
    if(cached)return cached;
    throw err;
  }
}

async function cacheFirst(request){
  const cached=await caches.match(request);
  if(cached)return cached;
  const reply=await fetch(request);
  try{const c=await caches.open(CACHE);await c.put(request,reply.clone());}catch(_){}
  return reply;
}

self.addEventListener('fetch',e=>{
  const request=e.request;
  if(request.method!=='GET')return;
  if(request.mode==='navigate'){
    e.respondWith(fetch(request).catch(async()=>{
      const cached=await caches.match('/');
      if(cached)return cached;
      throw new TypeError('offline');
    }));
    return;
  }
  let url;
  try{url=new URL(request.url);}catch(_){return;}
  if(url.origin!==self.location.origin||!SHELL.includes(url.pathname))return;
  e.respondWith(NETWORK_FIRST.includes(url.pathname)?networkFirst(request):cacheFirst(request));
});

function askActions(ask){
  const options=Array.isArray(ask.options)?ask.options:[];
  return options.slice(0,2).map((o,i)=>({action:'ans:'+i,title:String(o)}));
}

function askAgain(ask,note){
  const options=Array.isArray(ask.options)?ask.options:[];
  return self.registration.showNotification('Mossvane — '+note,{
    body:options.map(String).join(' · '),tag:'ask-'+ask.id,data:{ask},actions:askActions(ask),
    requireInteraction:true,icon:ICON,badge:ICON});
}

self.addEventListener('push',e=>{
  let payload={title:'Mossvane',body:''};
  if(e.data){
    let parsed=null;
    try{parsed=e.data.json();}catch(_){parsed=null;}
    if(parsed&&typeof parsed==='object'&&!Array.isArray(parsed))payload=Object.assign(payload,parsed);
    else payload.body=e.data.text();
  }
  e.waitUntil((async()=>{
    if(payload.cancel&&payload.cancel.id!=null){
      const shown=await self.registration.getNotifications({tag:'ask-'+payload.cancel.id});
      for(const n of shown)n.close();
      return;
    }
    const options={body:String(payload.body==null?'':payload.body),icon:ICON,badge:ICON,tag:'mossvane',
      renotify:true,lang:'en',timestamp:Date.now(),vibrate:[40]};
    const ask=payload.ask;
    if(ask&&ask.id!=null){
      options.tag='ask-'+ask.id;
      options.requireInteraction=true;
      options.vibrate=[70,40,70];
      options.data={ask};
      options.actions=askActions(ask);
    }
    await self.registration.showNotification(String(payload.title||'Mossvane'),options);
  })());
});

self.addEventListener('notificationclick',e=>{
  const n=e.notification;
  const ask=n.data&&n.data.ask;
  if(ask&&typeof e.action==='string'&&e.action.startsWith('ans:')){
    const options=Array.isArray(ask.options)?ask.options:[];
    const picked=options[Number(e.action.slice(4))];
    const text=picked==null?'':String(picked);
    n.close();
    e.waitUntil((async()=>{
      let reply;
      try{
        reply=await fetch('/push/answer',{method:'POST',headers:{'Content-Type':'application/json'},
          body:JSON.stringify({id:ask.id,token:ask.token,text})});
      }catch(_){
        await askAgain(ask,'Offline — tap to answer again');
        return;
      }
      if(reply.ok){
        await self.registration.showNotification('Mossvane',{body:'Answered: '+text+' ✓',tag:'ask-'+ask.id,
          icon:ICON,badge:ICON});
      }else{
        await askAgain(ask,"Couldn't send — tap to answer again");
      }
    })());
    return;
  }
  n.close();
  e.waitUntil((async()=>{
    const open=await self.clients.matchAll({type:'window',includeUncontrolled:true});
    if(open.length)return open[0].focus();
    return self.clients.openWindow('/');
  })());
});
