#pragma once

namespace ferrow::app {

// The state of an umbrella category with its children: all, off, or some
// (`on` of `total` children).
struct SelectAllTileState {
    enum class Kind { partial, off, all };
    Kind kind = Kind::off;
    int on = 0;
    int total = 0;

    static SelectAllTileState partial(int on, int total) { return {Kind::partial, on, total}; }
    static SelectAllTileState off() { return {}; }
    static SelectAllTileState all() { return {Kind::all, 0, 0}; }
    bool operator==(const SelectAllTileState&) const = default;
};

}  // namespace ferrow::app
