// Intrusive reference counting for the platform's COM-like objects.
//
// Every object the audio platform hands out (enumerator, device, topology part,
// control interface ...) is reference counted. The core only ever holds them in a
// Ref<T>, so nothing in the core calls AddRef/Release by hand and an early return
// can never leak an interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace orvo::platform {

class Object {
public:
    virtual void AddRef() noexcept = 0;
    virtual void Release() noexcept = 0;

protected:
    virtual ~Object() = default;
};

// Shared implementation of the count for backend objects: starts at one (the
// creator's reference) and deletes the object when the last one goes.
template <class Interface>
class RefCounted : public Interface {
public:
    void AddRef() noexcept override { count_.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept override {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

private:
    std::atomic<uint32_t> count_{1};
};

template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    Ref(const Ref& o) noexcept : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ref(Ref<U>&& o) noexcept : p_(o.Detach()) {}
    ~Ref() { Reset(); }

    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Takes over a reference the caller already owns (a freshly created object).
    static Ref Adopt(T* p) noexcept {
        Ref r;
        r.p_ = p;
        return r;
    }
    // Adds a reference of its own to an object somebody else owns.
    static Ref Share(T* p) noexcept {
        if (p) p->AddRef();
        return Adopt(p);
    }

    void Reset() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* Detach() noexcept { return std::exchange(p_, nullptr); }
    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
    return Ref<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace orvo::platform
