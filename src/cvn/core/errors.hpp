// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The error kinds every part of Corvane raises.
//
//  ValueError     a value of an acceptable kind with unacceptable content
//                 (std::invalid_argument; PresetError, ProtocolError, ... derive)
//  TypeError      a value of a kind an operation does not handle
//  OverflowError  a number that no integer of ours can hold
//  OS errors      std::system_error with the errno in std::generic_category()
//
// A cause stays attached with std::throw_with_nested; root_message() and
// causes() read it back.
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace cvn {

class ValueError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class TypeError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class OverflowError : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

// Throws std::system_error for errno value `err`, with `what` as its text.
[[noreturn]] void throw_os_error(int err, const std::string& what);

// The messages of an exception and of every cause nested inside it, outermost first.
std::vector<std::string> error_chain(const std::exception& e);
// The same joined by ": ", for a one-line report: control characters are
// escaped, and a cause whose text an outer message already holds is left out.
std::string describe_error(const std::exception& e);

}  // namespace cvn
