#pragma once

#include <vector>

#include "app/core/shell/WindowRegistry.h"

namespace ferrow::test {

// Windows the test lists; close() hides the window and announces it.
class FakeWindowRegistry : public app::WindowRegistry {
public:
    std::vector<app::WindowSnapshot> list;
    std::vector<QString> closed;

    std::vector<app::WindowSnapshot> windows() const override { return list; }
    void close(const QString& objectName) override {
        closed.push_back(objectName);
        for (auto& window : list) {
            if (window.objectName == objectName) window.visible = false;
        }
        emit windowWillClose(objectName);
    }
};

}  // namespace ferrow::test
