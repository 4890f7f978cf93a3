// The Secret Service credential store. libsecret's synchronous calls can
// wait forever (an unlock prompt nobody answers, a daemon that never
// replies), so every operation runs libsecret's asynchronous API on one
// long-lived GLib thread ("secret-store") with a cancellable that fires at
// the deadline, while the calling thread waits for the answer with a hard
// limit of its own. libsecret's service proxy belongs to that thread's main
// context, which is always running, so its signals are delivered and
// nothing piles up in a context nobody iterates.
#include <libsecret/secret.h>
#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "secrets/secrets.hpp"

namespace mossvane {

namespace {

// Attribute names shared with `secret-tool` and other Secret Service
// clients; the schema name is not matched so entries written by other
// programs under the same attributes are found.
const SecretSchema kSchema = {"dev.Mossvane.Secret",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SecretSchemaAttributeType(0)},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// How long a caller waits past the deadline for the cancelled call to come
// back before giving up on it.
constexpr std::chrono::milliseconds kGrace{2000};

// The GLib thread. It lives for the rest of the process once started (it is
// never joined: a worker blocked in D-Bus must not hold up exit).
class GlibThread {
 public:
  static GlibThread& instance() {
    static GlibThread* thread = new GlibThread();
    return *thread;
  }

  GMainContext* context() const { return context_; }

  // Runs `fn` on the GLib thread.
  void post(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, &GlibThread::trampoline, heap, nullptr);
  }

 private:
  GlibThread() : context_(g_main_context_new()) {
    std::thread([this] {
      pthread_setname_np(pthread_self(), "secret-store");
      g_main_context_push_thread_default(context_);
      GMainLoop* loop = g_main_loop_new(context_, FALSE);
      g_main_loop_run(loop);
    }).detach();
  }

  static gboolean trampoline(gpointer data) {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
    try {
      (*fn)();
    } catch (...) {
      // The waiting caller times out; the GLib thread must survive.
    }
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
};

// An asynchronous step's continuation, handed to libsecret as user data.
using Next = std::function<void(GAsyncResult*)>;

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Next> next(static_cast<Next*>(data));
  try {
    (*next)(result);
  } catch (...) {
  }
}

gpointer continuation(Next next) { return new Next(std::move(next)); }

gboolean on_deadline(gpointer data) {
  g_cancellable_cancel(G_CANCELLABLE(data));
  return G_SOURCE_REMOVE;
}

struct Reply {
  bool ok = false;
  std::optional<std::string> value;
  std::string error;
};

Reply failure(const GError* e, const char* fallback) {
  Reply r;
  r.error = e && e->message ? e->message : fallback;
  return r;
}

using Finish = std::function<void(Reply)>;

// Runs `start` on the GLib thread with a cancellable that fires after
// `deadline`; `start` calls its Finish exactly once. The caller waits at
// most deadline + grace.
Reply run(std::chrono::milliseconds deadline, std::function<void(GCancellable*, Finish)> start) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Reply reply;
  };
  auto shared = std::make_shared<Shared>();
  GlibThread& glib = GlibThread::instance();
  glib.post([shared, deadline, start = std::move(start), &glib] {
    GCancellable* cancel = g_cancellable_new();
    GSource* timer = g_timeout_source_new(guint(deadline.count()));
    g_source_set_callback(timer, on_deadline, g_object_ref(cancel), g_object_unref);
    g_source_attach(timer, glib.context());
    start(cancel, [shared, cancel, timer](Reply reply) {
      g_source_destroy(timer);
      g_source_unref(timer);
      g_object_unref(cancel);
      std::lock_guard lock(shared->mutex);
      shared->reply = std::move(reply);
      shared->done = true;
      shared->cv.notify_all();
    });
  });
  std::unique_lock lock(shared->mutex);
  if (!shared->cv.wait_for(lock, deadline + kGrace, [&] { return shared->done; })) {
    Reply r;
    r.error = "credential store did not answer in time";
    return r;
  }
  return shared->reply;
}

using WithService = std::function<void(SecretService*, GError*)>;

// Gets the session bus, then libsecret's Secret Service proxy on it, and
// calls `next` with the proxy or the error. The bus is told not to end the
// process when it goes away (GLib's default for the shared connection). A
// connection found closed (the bus restarted) is dropped together with
// libsecret's proxy on it, and the bus asked again once.
void with_service(GCancellable* cancel, WithService next, bool retry = true) {
  g_bus_get(G_BUS_TYPE_SESSION, cancel, on_ready,
            continuation([cancel, next = std::move(next), retry](GAsyncResult* result) {
              GError* error = nullptr;
              GDBusConnection* bus = g_bus_get_finish(result, &error);
              if (!bus) {
                next(nullptr, error);
                g_error_free(error);
                return;
              }
              g_dbus_connection_set_exit_on_close(bus, FALSE);
              const bool closed = g_dbus_connection_is_closed(bus);
              g_object_unref(bus);
              if (closed && retry) {
                secret_service_disconnect();
                with_service(cancel, next, false);
                return;
              }
              secret_service_get(SECRET_SERVICE_NONE, cancel, on_ready,
                                 continuation([next](GAsyncResult* got) {
                                   GError* err = nullptr;
                                   SecretService* service = secret_service_get_finish(got, &err);
                                   next(service, err);
                                   if (service) g_object_unref(service);
                                   if (err) g_error_free(err);
                                 }));
            }));
}

GHashTable* attributes(const std::string& service, const std::string& account) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(t, g_strdup("service"), g_strdup(service.c_str()));
  g_hash_table_insert(t, g_strdup("account"), g_strdup(account.c_str()));
  return t;
}

class LibsecretCredentialStore : public CredentialStore {
 public:
  explicit LibsecretCredentialStore(std::chrono::milliseconds deadline) : deadline_(deadline) {}

  std::optional<std::string> get(const std::string& service, const std::string& account) override {
    Reply r = run(deadline_, [service, account](GCancellable* cancel, Finish finish) {
      with_service(cancel, [=](SecretService* secrets, GError* bus_error) {
        if (!secrets) return finish(failure(bus_error, "no session bus"));
        GHashTable* attrs = attributes(service, account);
        secret_service_lookup(secrets, &kSchema, attrs, cancel, on_ready,
                              continuation([attrs, finish, secrets](GAsyncResult* res) {
                                g_hash_table_unref(attrs);
                                GError* error = nullptr;
                                SecretValue* value = secret_service_lookup_finish(secrets, res, &error);
                                Reply reply;
                                if (value) {
                                  gsize length = 0;
                                  const gchar* bytes = secret_value_get(value, &length);
                                  reply.ok = true;
                                  reply.value = std::string(bytes, length);
                                  secret_value_unref(value);
                                } else {
                                  reply = failure(error, "no such secret");
                                }
                                if (error) g_error_free(error);
                                finish(std::move(reply));
                              }));
      });
    });
    return r.ok ? r.value : std::nullopt;
  }

  Status set(const std::string& service, const std::string& account, const std::string& value) override {
    Reply r = run(deadline_, [service, account, value](GCancellable* cancel, Finish finish) {
      with_service(cancel, [=](SecretService* secrets, GError* bus_error) {
        if (!secrets) return finish(failure(bus_error, "no session bus"));
        GHashTable* attrs = attributes(service, account);
        const std::string label = "Mossvane: " + account;
        SecretValue* secret = secret_value_new(value.data(), gssize(value.size()), "text/plain");
        secret_service_store(secrets, &kSchema, attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), secret,
                             cancel, on_ready, continuation([attrs, finish, secrets](GAsyncResult* res) {
                               g_hash_table_unref(attrs);
                               GError* error = nullptr;
                               Reply reply;
                               if (secret_service_store_finish(secrets, res, &error)) {
                                 reply.ok = true;
                               } else {
                                 reply = failure(error, "credential store refused the secret");
                               }
                               if (error) g_error_free(error);
                               finish(std::move(reply));
                             }));
        secret_value_unref(secret);
      });
    });
    if (!r.ok) return make_error(std::errc::io_error, r.error);
    return ok();
  }

  Status remove(const std::string& service, const std::string& account) override {
    Reply r = run(deadline_, [service, account](GCancellable* cancel, Finish finish) {
      with_service(cancel, [=](SecretService* secrets, GError* bus_error) {
        if (!secrets) return finish(failure(bus_error, "no session bus"));
        GHashTable* attrs = attributes(service, account);
        secret_service_clear(secrets, &kSchema, attrs, cancel, on_ready,
                             continuation([attrs, finish, secrets](GAsyncResult* res) {
                               g_hash_table_unref(attrs);
                               GError* error = nullptr;
                               Reply reply;
                               if (secret_service_clear_finish(secrets, res, &error)) {
                                 reply.ok = true;
                               } else {
                                 reply = failure(error, "no such secret");
                               }
                               if (error) g_error_free(error);
                               finish(std::move(reply));
                             }));
      });
    });
    if (!r.ok) return make_error(std::errc::io_error, r.error);
    return ok();
  }

 private:
  std::chrono::milliseconds deadline_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_libsecret_credential_store(std::chrono::milliseconds deadline) {
  return std::make_shared<LibsecretCredentialStore>(deadline);
}

}  // namespace mossvane
