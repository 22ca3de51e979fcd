#include "cvn/model/stock_actions.hpp"
