// The one place that compiles the Action variant's constructors, copies, moves and destructor.
#include "app/action.hpp"

#include <array>
#include <utility>

namespace twk {

namespace {

// The void pointer carries no type, so the index alone picks the cast: it must be the index of the
// kind really stored there. That object is moved from, which is why Action's template constructor
// passes the address of its own by-value parameter.
template <std::size_t I> ActionVariant take_kind(void* kind) {
    using Kind = std::variant_alternative_t<I, ActionVariant>;
    return ActionVariant(std::in_place_index<I>, std::move(*static_cast<Kind*>(kind)));
}

template <std::size_t... I> constexpr auto make_takers(std::index_sequence<I...>) {
    return std::array<ActionVariant (*)(void*), sizeof...(I)>{&take_kind<I>...};
}

constexpr auto takers = make_takers(std::make_index_sequence<std::variant_size_v<ActionVariant>>());

} // namespace

Action::Action() = default;
Action::Action(std::size_t index, void* kind) : ActionVariant(takers[index](kind)) {}
Action::Action(const Action&) = default;
Action::Action(Action&&) noexcept = default;
Action& Action::operator=(const Action&) = default;
Action& Action::operator=(Action&&) noexcept = default;
Action::~Action() = default;

} // namespace twk
