// Variable references: resolution order, nesting, the host environment
// fallback and the bound on references that never end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "catalog/variables.h"

namespace {

TEST(ExpandVariables, Table) {
    const variables_t vars{{"A", "1"},    {"B", "C"},        {"AC", "D"},    {"EMPTY", ""},
                           {"X", "$(A)"}, {"Y", "$(X)$(X)"}, {"OPEN", "$("}, {"lower", "l"}};
    struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"plain", "plain"},
        {"$(A)", "1"},
        {"[$(A)][$(EMPTY)]", "[1][]"},
        {"$(A$(B))", "D"},                     // innermost first, then the completed name
        {"$(Y)!", "11!"},                      // values are expanded in turn
        {"abc $(X", "abc $(X"},                // no ')' at all: unchanged
        {"$(A) $(", "1 $("},                   // the rest after an open "$(" stays
        {"$(BRANOX_SURELY_UNSET_NAME)x", "x"}, // neither map nor environment: removed
        {"$(a)$(lower)", "l"},                 // names are case-sensitive
        {"$)$(A)", "$)1"},
        {"$(OPEN)A)", "1"}, // a value may complete a later reference
        {"$$(A)", "$1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expand_variables(c.text, vars), c.expected) << c.text;
}

TEST(ExpandVariables, HostEnvironmentIsTheFallback) {
    ::setenv("BRANOX_TEST_VARIABLE", "from host", 1);
    EXPECT_EQ(expand_variables("$(BRANOX_TEST_VARIABLE)", {}), "from host");
    // The map wins over the environment.
    EXPECT_EQ(expand_variables("$(BRANOX_TEST_VARIABLE)", {{"BRANOX_TEST_VARIABLE", "map"}}), "map");
    ::unsetenv("BRANOX_TEST_VARIABLE");
}

// A variable that refers to itself, directly or through others, would be
// replaced for ever; the expansion stops with a message naming a variable of
// the cycle.
TEST(ExpandVariables, CyclesEndWithAMessage) {
    struct {
        variables_t vars;
        const char* text;
        const char* name; // the variable named in the message
    } cases[] = {
        {{{"A", "$(A)"}}, "x $(A) y", "A"},
        {{{"A", "<$(B)>"}, {"B", "$(A)"}}, "$(A)", "A"},
        {{{"A", "$(A)$(A)"}}, "$(A)", "A"},                      // grows with every replacement
        {{{"A", "$(A)" + std::string(2000, 'x')}}, "$(A)", "A"}, // stopped by the length bound
        {{{"A", "$(A"}, {"AB", "$(A)B)"}}, "$(AB)", "AB"},       // through a completed name
    };
    for (const auto& c : cases) {
        try {
            const qel::string_t result = expand_variables(c.text, c.vars);
            ADD_FAILURE() << c.text << " gave " << result.substr(0, 40);
        } catch (const variable_cycle_error_t& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.find(std::string("Variable references in '") + c.text + "' do not end"), 0u)
                << message;
            EXPECT_NE(message.find(std::string("$(") + c.name + ")"), std::string::npos) << message;
        }
    }
}

// Many references that do end are all resolved, up to the bound.
TEST(ExpandVariables, ManyFiniteReferencesResolve) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "$(A)";
    std::string expected;
    for (int i = 0; i < 1000; ++i)
        expected += "ab";
    EXPECT_EQ(expand_variables(text, {{"A", "ab"}}), expected);
}

} // namespace
