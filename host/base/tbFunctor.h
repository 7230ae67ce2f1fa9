#pragma once

#include <functional>
#include <utility>

// Callable objects of the host: a copyable wrapper that may be empty.
// tbFunctorR<R> takes no argument; tbFunctorR2<R, A, B> takes two.
template <class R>
class tbFunctorR {
public:
    tbFunctorR() = default;
    // Binds any callable: a function pointer, a lambda, a std::function.
    template <class F>
    explicit tbFunctorR(F call) : m_call(std::move(call)) {}

    R operator()() const { return m_call ? m_call() : R(); }
    bool isValid() const { return bool(m_call); }

private:
    std::function<R()> m_call;
};

template <class R, class A, class B>
class tbFunctorR2 {
public:
    tbFunctorR2() = default;
    template <class F>
    explicit tbFunctorR2(F call) : m_call(std::move(call)) {}

    R operator()(A a, B b) const { return m_call ? m_call(a, b) : R(); }
    bool isValid() const { return bool(m_call); }

private:
    std::function<R(A, B)> m_call;
};
