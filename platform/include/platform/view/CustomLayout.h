#pragma once

// A layout of its own for a container's children, in the same one pass as the stacks: it answers
// what size it chooses for a proposal and where its children go in the frame it was given, asking
// each child (`LayoutSubview`) what size it would choose for a proposal of its own. A layout may
// keep what it works out in a cache: made once per layout pass for the container, handed to every
// question of that pass, so a parent that asks three times does the work once. Its answers must
// still depend only on the proposal.

#include "platform/view/ViewLayout.h"

#include <memory>
#include <vector>

namespace trelis {

class LayoutSubview {
public:
    Size sizeThatFits(ProposedSize proposal) const;
    double priority() const;

private:
    friend class ViewLayout;
    LayoutSubview(ViewLayout& layout, const View& view, const ViewEnvironment& environment)
        : layout(&layout), view(&view), environment(&environment) {}
    ViewLayout* layout;
    const View* view;
    const ViewEnvironment* environment;
};
using LayoutSubviews = std::vector<LayoutSubview>;

class CustomLayout {
public:
    struct Cache {
        virtual ~Cache() = default;
    };

    virtual ~CustomLayout() = default;
    virtual std::unique_ptr<Cache> makeCache(const LayoutSubviews&) const { return nullptr; }
    virtual Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews, Cache* cache) const = 0;
    // The frame of each subview, in order, inside `bounds` (window points).
    virtual std::vector<Rect> placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews& subviews,
                                            Cache* cache) const = 0;
};

// Children side by side at their ideal sizes, leading aligned, wrapping onto a new line where the
// proposal's width runs out (no width or an infinite one: one line). Each line is as tall as its
// tallest child; children sit at the top of their line.
class FlowLayout final : public CustomLayout {
public:
    FlowLayout(double spacing, double lineSpacing) : spacing(spacing), lineSpacing(lineSpacing) {}

    std::unique_ptr<Cache> makeCache(const LayoutSubviews& subviews) const override;
    Size sizeThatFits(ProposedSize proposal, const LayoutSubviews& subviews, Cache* cache) const override;
    std::vector<Rect> placeSubviews(Rect bounds, ProposedSize proposal, const LayoutSubviews& subviews,
                                    Cache* cache) const override;

private:
    double spacing, lineSpacing;
};

} // namespace trelis
