#include "runtime/version.hpp"
#include "runtime/error.hpp"
