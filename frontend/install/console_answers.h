// The answers of the console installation's questions: one whole line of
// standard input each, of which only the first character counts. Reading
// the whole line keeps the rest of a long answer from becoming the next
// answer; an ended input counts as "no", so that a script that answers too
// few questions neither loops for ever nor installs, overwrites or removes
// anything it did not agree to.
#pragma once

#include <cstdio>

// What one line answers.
enum class console_answer_t {
    yes,
    no,
    default_answer, // an empty line
    other,          // any other first character: the question is asked again
};

// Reads one whole line of `input` and classifies its first character: 'Y' or
// 'y' yes, 'N' or 'n' no, nothing (a line feed, or a carriage return before
// it) the default, anything else other. The end of the input answers no.
console_answer_t read_console_answer(std::FILE* input);

// Asks `question` on standard error until the answer is yes, no or the
// default (which gives `default_yes`); true for yes.
bool ask_yes_no(const char* question, bool default_yes, std::FILE* input = stdin);
