// The Secret Service credential store. libsecret's synchronous calls can
// wait forever (an unlock prompt nobody answers, a daemon that never
// replies), so every operation runs the asynchronous call on a main context
// private to the call and cancels it when the deadline passes.
#include <libsecret/secret.h>

#include <memory>

#include "secrets.hpp"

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

// What one asynchronous step hands back to the waiting thread. Shared with
// the callback so a callback that arrives after we gave up touches live
// memory.
struct Outcome {
  bool done = false;
  GAsyncResult* result = nullptr;
  ~Outcome() {
    if (result) g_object_unref(result);
  }
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  auto* holder = static_cast<std::shared_ptr<Outcome>*>(data);
  (*holder)->result = G_ASYNC_RESULT(g_object_ref(result));
  (*holder)->done = true;
  delete holder;
}

gboolean on_deadline(gpointer data) {
  g_cancellable_cancel(G_CANCELLABLE(data));
  return G_SOURCE_REMOVE;
}

// One operation: a private main context pushed as this thread's default
// (libsecret delivers its callbacks there), a cancellable and a deadline.
class Call {
 public:
  explicit Call(std::chrono::milliseconds deadline)
      : context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
    g_main_context_push_thread_default(context_);
    timer_ = g_timeout_source_new(guint(deadline.count()));
    g_source_set_callback(timer_, on_deadline, g_object_ref(cancellable_), g_object_unref);
    g_source_attach(timer_, context_);
  }
  ~Call() {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    g_main_context_pop_thread_default(context_);
    g_object_unref(cancellable_);
    g_main_context_unref(context_);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  // A callback slot for one asynchronous step.
  std::pair<GAsyncReadyCallback, gpointer> slot() {
    outcome_ = std::make_shared<Outcome>();
    return {on_ready, new std::shared_ptr<Outcome>(outcome_)};
  }

  // Runs the context until the step's callback came. A cancelled step still
  // calls back; should it not within a grace period after the deadline, the
  // step is abandoned (its callback then only touches the shared outcome).
  GAsyncResult* wait() {
    gint64 abandon_at = 0;
    while (!outcome_->done) {
      if (g_cancellable_is_cancelled(cancellable_)) {
        if (abandon_at == 0) abandon_at = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
        if (g_get_monotonic_time() >= abandon_at) return nullptr;
        g_main_context_iteration(context_, FALSE);
        g_usleep(1000);
        continue;
      }
      g_main_context_iteration(context_, TRUE);
    }
    return outcome_->result;
  }

 private:
  GMainContext* context_;
  GCancellable* cancellable_;
  GSource* timer_ = nullptr;
  std::shared_ptr<Outcome> outcome_;
};

struct ErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct TableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

TablePtr attributes(const std::string& service, const std::string& account) {
  GHashTable* t = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(t, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(t, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return TablePtr(t);
}

Error glib_error(const GError* e, const char* fallback) {
  return make_error(std::errc::io_error, e && e->message ? e->message : fallback);
}

// Connects the session bus first so the connection can be told not to end
// the process when the bus goes away (GLib's default for the shared session
// connection).
Status ensure_bus(Call& call) {
  auto [cb, data] = call.slot();
  g_bus_get(G_BUS_TYPE_SESSION, call.cancellable(), cb, data);
  GAsyncResult* result = call.wait();
  if (!result) return make_error(std::errc::timed_out, "credential store did not answer in time");
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &raw);
  ErrorPtr err(raw);
  if (!bus) return glib_error(raw, "no session bus");
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  g_object_unref(bus);
  return ok();
}

class LibsecretCredentialStore : public CredentialStore {
 public:
  explicit LibsecretCredentialStore(std::chrono::milliseconds deadline) : deadline_(deadline) {}

  std::optional<std::string> get(const std::string& service, const std::string& account) override {
    Call call(deadline_);
    if (!ensure_bus(call)) return std::nullopt;
    auto attrs = attributes(service, account);
    auto [cb, data] = call.slot();
    secret_password_lookupv(&kSchema, attrs.get(), call.cancellable(), cb, data);
    GAsyncResult* result = call.wait();
    if (!result) return std::nullopt;
    GError* raw = nullptr;
    gchar* password = secret_password_lookup_finish(result, &raw);
    ErrorPtr err(raw);
    if (!password) return std::nullopt;
    std::string value(password);
    secret_password_free(password);
    return value;
  }

  Status set(const std::string& service, const std::string& account, const std::string& value) override {
    Call call(deadline_);
    if (auto st = ensure_bus(call); !st) return st;
    auto attrs = attributes(service, account);
    const std::string label = "Mossvane: " + account;
    auto [cb, data] = call.slot();
    secret_password_storev(&kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                           call.cancellable(), cb, data);
    GAsyncResult* result = call.wait();
    if (!result) return make_error(std::errc::timed_out, "credential store did not answer in time");
    GError* raw = nullptr;
    const gboolean stored = secret_password_store_finish(result, &raw);
    ErrorPtr err(raw);
    if (!stored) return glib_error(raw, "credential store refused the secret");
    return ok();
  }

  Status remove(const std::string& service, const std::string& account) override {
    Call call(deadline_);
    if (auto st = ensure_bus(call); !st) return st;
    auto attrs = attributes(service, account);
    auto [cb, data] = call.slot();
    secret_password_clearv(&kSchema, attrs.get(), call.cancellable(), cb, data);
    GAsyncResult* result = call.wait();
    if (!result) return make_error(std::errc::timed_out, "credential store did not answer in time");
    GError* raw = nullptr;
    const gboolean removed = secret_password_clear_finish(result, &raw);
    ErrorPtr err(raw);
    if (raw) return glib_error(raw, "credential store refused the removal");
    if (!removed) return make_error(std::errc::no_such_file_or_directory, "no such secret");
    return ok();
  }

 private:
  std::chrono::milliseconds deadline_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_libsecret_credential_store(std::chrono::milliseconds deadline) {
  return std::make_shared<LibsecretCredentialStore>(deadline);
}

void reset_libsecret_connection() { secret_service_disconnect(); }

}  // namespace mossvane
