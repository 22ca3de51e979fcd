#include "cvn/model/resolve.hpp"
