#pragma once
// The tree of chart objects found at a point: one node per object, its
// parts as children, the chart cell under the point as the root. Built by
// the chart window's object query, shown and deleted by the object
// information dialog. User-interface thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/chart/ChartDb.h"

class TObjInfo {
public:
    // Each text may be null.
    explicit TObjInfo(const char* label = nullptr, const char* attributes = nullptr,
                      const char* description = nullptr);
    // Deletes every child, and with them their chart objects.
    ~TObjInfo();
    TObjInfo(const TObjInfo&) = delete;
    TObjInfo& operator=(const TObjInfo&) = delete;

    // Appends a node (owned from now on) as the last child.
    void Append(TObjInfo* child);

    TObjInfo* Next = nullptr;  // next sibling
    TObjInfo* First = nullptr;
    TObjInfo* Last = nullptr;
    int32_t Count = 0;
    std::unique_ptr<GdbObject> Object;
    std::optional<std::string> Label;
    std::optional<std::string> Attributes;
    std::optional<std::string> Description;
};

// Set before each walk; the first depth area met clears it, later ones are
// left out of the tree.
extern uint8_t gClass44Pending;
