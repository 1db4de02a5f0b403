#pragma once
// What code outside the cycle may do to a loop of a running controller (the remote commands):
// see its box and switch it, each as a click on the box does. The controller implements it.
#include "controller/Loop.h"

class LoopControl {
public:
    virtual ~LoopControl() = default;
    // The loop's box as the view shows it.
    virtual bool LoopBoxChecked(Loop loop) = 0;
    virtual void SetLoop(Loop loop, bool on) = 0;
};
