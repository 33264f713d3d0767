#pragma once
// Event handlers (and other settings of a component) set for one scope: what they hold when the
// scope begins is kept, and put back when it ends, however it ends. Between, the scope sets its
// own; a handler it sets may call on the one it replaced (Saved).
//
//     HandlerScope events(b.OnCheckFile, b.OnShowProgress);
//     b.OnCheckFile = [&, &outer = events.Saved(b.OnCheckFile)](std::string& name, TProcessMode mode) {
//         ...
//         if (outer) outer(name, mode);
//     };
//
// A scope that hides the handlers from what it runs calls Clear() first.
#include <cstddef>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ok {

template <typename... T>
class HandlerScope {
public:
    explicit HandlerScope(T&... slots) : slots_(slots...), saved_(slots...) {}
    ~HandlerScope() { Restore(); }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

    // Empties every slot (a handler: none; a setting: its zero value).
    void Clear() {
        ForEach([](auto& slot, auto&) { slot = std::remove_reference_t<decltype(slot)>{}; });
    }

    // Puts the kept values back now, before the scope ends (once: later calls do nothing).
    void Restore() {
        if (restored_) return;
        restored_ = true;
        ForEach([](auto& slot, auto& saved) { slot = std::move(saved); });
    }

    // What the slot held when the scope began (until Restore gives it back).
    template <typename U>
    const U& Saved(const U& slot) const {
        const U* found = nullptr;
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((found = found ? found : Match<I>(slot)), ...);
        }(std::index_sequence_for<T...>{});
        if (!found) throw std::logic_error("HandlerScope::Saved: not a slot of this scope");
        return *found;
    }

private:
    template <typename F>
    void ForEach(F f) {
        [&]<size_t... I>(std::index_sequence<I...>) {
            (f(std::get<I>(slots_), std::get<I>(saved_)), ...);
        }(std::index_sequence_for<T...>{});
    }

    template <size_t I, typename U>
    const U* Match(const U& slot) const {
        if constexpr (std::is_same_v<std::tuple_element_t<I, std::tuple<T...>>, U>)
            return &std::get<I>(slots_) == &slot ? &std::get<I>(saved_) : nullptr;
        else
            return nullptr;
    }

    std::tuple<T&...> slots_;
    std::tuple<T...> saved_;
    bool restored_ = false;
};

}  // namespace ok
