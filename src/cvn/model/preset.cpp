#include "cvn/model/preset.hpp"
