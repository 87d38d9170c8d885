#pragma once
// The completion records that cross the command boundary.
#include "completer/suggestion.hpp"
