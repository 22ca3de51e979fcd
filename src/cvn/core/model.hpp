// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The model package: the configuration record, the preset vocabulary, the
// window-action vocabulary, the geometry records and the resolver.
#include "cvn/core/config.hpp"
#include "cvn/core/geometry.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/core/resolve.hpp"
#include "cvn/core/stock_actions.hpp"
