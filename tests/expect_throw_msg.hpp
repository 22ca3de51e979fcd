// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// EXPECT_THROW_MSG(statement, Type, message): the statement throws a Type
// (or a class derived from it) whose what() is exactly `message`.  A failure
// names the statement and shows the text that came, or what came instead.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>

namespace cvn_test {

template <class E, class F>
::testing::AssertionResult throws_message(F&& statement, const char* code, std::string_view wanted) {
  try {
    statement();
  } catch (const E& e) {
    if (std::string_view(e.what()) == wanted) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << code << " threw the right type with the message\n  \"" << e.what()
                                         << "\"\nwanted\n  \"" << wanted << "\"";
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << code << " threw " << typeid(e).name() << " (\"" << e.what()
                                         << "\"), not a " << typeid(E).name();
  } catch (...) {
    return ::testing::AssertionFailure() << code << " threw something that is not a std::exception";
  }
  return ::testing::AssertionFailure() << code << " threw nothing";
}

}  // namespace cvn_test

#define EXPECT_THROW_MSG(statement, type, message) \
  GTEST_ASSERT_(::cvn_test::throws_message<type>([&] { statement; }, #statement, (message)), \
               GTEST_NONFATAL_FAILURE_)
