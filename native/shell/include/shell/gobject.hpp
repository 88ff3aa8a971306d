// Owners for GLib handles, so every reference has exactly one releaser: shared by the GTK
// backend, the facilities, the secret store and the mail layer. Needs only GObject itself.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace shell {

namespace detail {
template <class T>
void unref_object(T* p) { g_object_unref(p); }
inline void free_object_list(GList* l) { g_list_free_full(l, g_object_unref); }
}  // namespace detail

// The one owner of a GLib pointer, released by `Release`.
template <class T, void (*Release)(T*)>
class GOwned {
 public:
  GOwned() = default;
  // Takes over what the caller owns (a *_new result).
  static GOwned adopt(T* p) {
    GOwned r;
    r.p_ = p;
    return r;
  }
  GOwned(GOwned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GOwned& operator=(GOwned&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  GOwned(const GOwned&) = delete;
  GOwned& operator=(const GOwned&) = delete;
  ~GOwned() { reset(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) Release(p_);
    p_ = nullptr;
  }

 protected:
  T* p_ = nullptr;
};

// One strong reference to a GObject.
template <class T>
class GRef : public GOwned<T, detail::unref_object<T>> {
 public:
  static GRef adopt(T* p) {
    GRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static GRef share(T* p) {
    GRef r;
    r.p_ = p ? static_cast<T*>(g_object_ref(p)) : nullptr;
    return r;
  }
};

// A list of GObject references, each owned by the list (what a *_search or *_list call answers).
using GObjectList = GOwned<GList, detail::free_object_list>;

// A GError owner; `text()` is the message or a fallback.
class GErrorOwner {
 public:
  GErrorOwner() = default;
  GErrorOwner(const GErrorOwner&) = delete;
  GErrorOwner& operator=(const GErrorOwner&) = delete;
  ~GErrorOwner() {
    if (e_) g_error_free(e_);
  }
  GError** out() { return &e_; }
  const GError* get() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }
  std::string text() const { return e_ && e_->message ? e_->message : "erreur inconnue"; }

 private:
  GError* e_ = nullptr;
};

// A g_free'd string.
class GChars {
 public:
  explicit GChars(gchar* s) : s_(s) {}
  GChars(const GChars&) = delete;
  GChars& operator=(const GChars&) = delete;
  ~GChars() { g_free(s_); }
  const gchar* get() const { return s_; }
  std::string str() const { return s_ ? s_ : ""; }

 private:
  gchar* s_;
};

}  // namespace shell
