// An interface pointer a test owns: released when it goes out of scope or is reset.
#pragma once

template <class T>
struct Released {
  T* p = nullptr;
  ~Released() { reset(); }
  void reset() {
    if (p != nullptr) p->Release();
    p = nullptr;
  }
  void** out() { return reinterpret_cast<void**>(&p); }
  T* operator->() const { return p; }
};
