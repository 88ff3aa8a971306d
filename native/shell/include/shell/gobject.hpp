// Owners for GLib handles, so every reference has exactly one releaser: shared by the GTK
// backend, the facilities, the secret store and the mail layer. Needs only GObject itself.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace shell {

// One strong reference to a GObject.
template <class T>
class GRef {
 public:
  GRef() = default;
  // Takes over a reference the caller owns (a *_new result).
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
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { reset(); }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// A list of GObject references, each owned by the list (what a *_search or *_list call answers).
class GObjectList {
 public:
  GObjectList() = default;
  static GObjectList adopt(GList* l) {
    GObjectList r;
    r.l_ = l;
    return r;
  }
  GObjectList(GObjectList&& o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
  GObjectList& operator=(GObjectList&& o) noexcept {
    if (this != &o) {
      reset();
      l_ = std::exchange(o.l_, nullptr);
    }
    return *this;
  }
  GObjectList(const GObjectList&) = delete;
  GObjectList& operator=(const GObjectList&) = delete;
  ~GObjectList() { reset(); }
  GList* get() const { return l_; }
  GList* operator->() const { return l_; }
  explicit operator bool() const { return l_ != nullptr; }
  void reset() {
    if (l_) g_list_free_full(l_, g_object_unref);
    l_ = nullptr;
  }

 private:
  GList* l_ = nullptr;
};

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
