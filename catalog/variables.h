// Variable references in description texts: "$(NAME)" stands for the value of
// NAME in a variable map (a game configuration's variables, or a
// description's own "vars"), else for the host environment variable NAME, else
// for nothing.
#pragma once

#include <cstddef>
#include <string_view>

#include "catalog/game_description.h"
#include "qel/exception.h"
#include "qel/string.h"

// A text whose references never run out: a variable that refers to itself,
// directly or through others, or values that keep growing.
class variable_cycle_error_t : public qel::string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

// Replacements made for one text before it counts as endless, and the length
// its expansion may reach. Real texts use a handful of references and stay
// short; the bounds only stop a cycle.
constexpr size_t max_variable_substitutions = 4096;
constexpr size_t max_expanded_length = size_t(1) << 20;

// A copy of the text with its references resolved, innermost first: in
// "$(A$(B))" the reference to B is replaced, and then the reference its value
// completes. A value that holds references is expanded in turn. A "$(" with no
// ')' after it stays as it is, and so does the rest of the text. Throws
// variable_cycle_error_t, naming the variable, when the bounds above are
// passed.
qel::string_t expand_variables(std::string_view text, const variables_t& variables);
