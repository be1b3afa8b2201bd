// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The bracket every listing of a folder runs in, the tree's and the list's alike: the view's
// begin step at once, its end step when the scope is left, whatever way it is left (a return,
// or an exception out of an event handler). What the steps do is each control's own.

namespace shlview {

template <class View, void (View::*Begin)(), void (View::*End)()> class FillScope {
public:
    explicit FillScope(View& view) : view_(view) { (view_.*Begin)(); }
    ~FillScope() { (view_.*End)(); }
    FillScope(const FillScope&) = delete;
    FillScope& operator=(const FillScope&) = delete;

private:
    View& view_;
};

} // namespace shlview
