// Where the pop-up gate goes into a host script: after the directive prologue, never inside
// an expression. (Behaviour in real pages is checked by the bridge and pop-up tests.)
#include <gtest/gtest.h>

#include "script_gate.h"

namespace {

const std::string kGate = "if (window.__shellPopup__ === true) throw 0;\n";

TEST(ScriptGate, GoesAfterTheDirectivePrologueOnly) {
    struct Case {
        std::string source;
        std::string gated;
    };
    const Case cases[] = {
        {"", kGate},
        {"window.x = 1;", kGate + "window.x = 1;"},
        {"'use strict';\nfoo();", "'use strict';\n" + kGate + "\nfoo();"},
        {"\"use strict\"\nfoo();", "\"use strict\"\n" + kGate + "\nfoo();"},
        {"// note\n/* more */ 'use strict' ; 'x';bar()", "// note\n/* more */ 'use strict' ; 'x';\n" + kGate + "bar()"},
        {"'a' + b;", kGate + "'a' + b;"},
        {"'use strict'.length;", kGate + "'use strict'.length;"},
        {"(function () { 'use strict'; })();", kGate + "(function () { 'use strict'; })();"},
        {"'it\\'s';x", "'it\\'s';\n" + kGate + "x"},
        {"'unclosed", kGate + "'unclosed"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::gtk::gate_for_popups(c.source), c.gated) << c.source;
}

}  // namespace
