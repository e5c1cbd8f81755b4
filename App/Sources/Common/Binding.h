// A two-way link to a value another object owns: the owner keeps the value (often in the
// settings), the user of the binding reads it and writes changes back. Typed, so a view gets
// exactly the one value it may change instead of the owner's whole state.
#pragma once

#include <functional>
#include <utility>

namespace pelmora {

template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;

    // A binding over a plain variable, for callers (and tests) without a persistent owner.
    static Binding over(T& value) {
        return Binding{[&value] { return value; }, [&value](T changed) { value = std::move(changed); }};
    }
};

}  // namespace pelmora
