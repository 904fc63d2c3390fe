#pragma once

namespace zentavo {

// One visitor made of several lambdas, for std::visit over a variant:
//   std::visit(Overloaded{[](const A& a) { ... }, [](const B& b) { ... }}, value);
// The deduction guide is what lets the braces deduce the lambdas' types; C++20 compilers
// differ in whether they deduce an aggregate's bases without it.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

}  // namespace zentavo
