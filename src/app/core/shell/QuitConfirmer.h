#pragma once

#include <functional>

namespace ferrow::app {

// Asks the user whether to quit and answers later, without a nested event
// loop: the answer arrives on the main thread after ask() has returned.
class QuitConfirmer {
public:
    virtual ~QuitConfirmer() = default;

    virtual void ask(std::function<void(bool quit)> answer) = 0;
};

}  // namespace ferrow::app
