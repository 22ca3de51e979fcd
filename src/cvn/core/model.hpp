#pragma once
// The model package: the configuration record, the preset vocabulary, the
// window-action vocabulary, the geometry records and the resolver.
#include "cvn/model/config.hpp"
#include "cvn/model/geometry.hpp"
#include "cvn/model/preset.hpp"
#include "cvn/model/resolve.hpp"
#include "cvn/model/stock_actions.hpp"
