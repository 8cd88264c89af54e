// Reading the console installation's answers: see console_answers.h.
#include "frontend/install/console_answers.h"

// An input already at its end answers no. Otherwise the loop reads up to the line feed so the rest
// of the answer is consumed, and a first carriage return covers an empty line ending in CR LF.
console_answer_t read_console_answer(std::FILE* input) {
    const int first = std::fgetc(input);
    if (first == EOF) return console_answer_t::no;
    // The rest of the line, however long, belongs to this answer.
    for (int c = first; c != '\n' && c != EOF;)
        c = std::fgetc(input);
    switch (first) {
    case 'Y':
    case 'y': return console_answer_t::yes;
    case 'N':
    case 'n': return console_answer_t::no;
    case '\n':
    case '\r': return console_answer_t::default_answer;
    default: return console_answer_t::other;
    }
}

// Only an "other" answer repeats the question. Since an ended input answers no, the loop ends even
// when the input runs out.
bool ask_yes_no(const char* question, bool default_yes, std::FILE* input) {
    for (;;) {
        std::fputs(question, stderr);
        std::fflush(stderr);
        switch (read_console_answer(input)) {
        case console_answer_t::yes: return true;
        case console_answer_t::no: return false;
        case console_answer_t::default_answer: return default_yes;
        case console_answer_t::other: break;
        }
    }
}
