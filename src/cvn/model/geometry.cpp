#include "cvn/model/geometry.hpp"
