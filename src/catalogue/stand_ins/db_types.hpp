#pragma once
// The database rows that cross the command boundary.
#include "db/rows.hpp"
