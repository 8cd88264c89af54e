/*
 * Expands $(NAME) references in a working copy, always replacing the innermost complete reference
 * first, until none is left. Each replacement counts toward a substitution bound and the copy's
 * length is held to a growth bound; passing either throws. Names resolve from the map first, then
 * from the host environment, and otherwise to an empty value.
 */
#include "catalog/variables.h"

#include <algorithm>
#include <cstdlib>
#include <string>

qel::string_t expand_variables(std::string_view text, const variables_t& variables) {
    std::string out(text);
    // A long text may come in; only growth beyond the bound counts.
    const size_t length_limit = std::max(text.size(), max_expanded_length);
    for (size_t substitutions = 0;; ++substitutions) {
        const size_t first = out.find("$(");
        if (first == std::string::npos) break;
        const size_t close = out.find(')', first);
        if (close == std::string::npos) break;
        // The last "$(" before that ')' is the innermost reference.
        const size_t open = out.rfind("$(", close);
        const std::string name = out.substr(open + 2, close - open - 2);

        if (substitutions == max_variable_substitutions || out.size() > length_limit) {
            std::string shown(text.substr(0, 60));
            if (text.size() > 60) shown += "...";
            throw variable_cycle_error_t("Variable references in '%s' do not end: $(%s) refers to itself, "
                                         "directly or through other variables",
                                         shown.c_str(), name.c_str());
        }

        std::string value;
        if (const auto found = variables.find(std::string_view(name)); found != variables.end()) {
            value = found->second;
        } else if (name.find('\0') == std::string::npos) {
            if (const char* host = std::getenv(name.c_str()); host != nullptr) value = host;
        }
        out.replace(open, close - open + 1, value);
    }
    return out;
}
