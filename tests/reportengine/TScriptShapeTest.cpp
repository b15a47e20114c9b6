#include "TScriptShape.h"

#include <gtest/gtest.h>
#include <ostream>

void PrintTo(TScriptShape shape, std::ostream* os)
{
    const char* const names[] = { "Plain", "Loops", "Open" };
    *os << names[static_cast<int>(shape)];
}

// A Plain script runs on the rendering thread with no deadline and in an
// engine that is kept: whatever could loop or change a standard object must
// read as more than Plain, and only what cannot change them may read Loops.
TEST(TScriptShape, ReadsWhatAScriptCanDoAtMost)
{
    struct Case
    {
        const char* program;
        TScriptShape shape;
    };
    const Case cases[] = {
        // What the engine makes of tags, conditions and highlighting.
        { " __vxValue0  * 2", TScriptShape::Plain },
        { "Sum(0,'[price]') + Sum(2,'[price]')", TScriptShape::Plain },
        { "'12' != '' && 7 >= 2 || !(1 === 2)", TScriptShape::Plain },
        { "5 > 100?'rgba(255,0,0,255)':'rgba(0,0,0,255)'", TScriptShape::Plain },
        { "typeof x == 'undefined' ? 'it\\'s \"new\"' : x / 2", TScriptShape::Plain },
        { "Math.round(x * 100) / 100 + Math.PI", TScriptShape::Plain },
        { "(x).toFixed(2) + 'abc'.toUpperCase() + 1..toString()", TScriptShape::Plain },
        { "parseInt('0x1F', 16) + 1.5e-3 + .5 + 0xff", TScriptShape::Plain },
        { "'a' in Math; x instanceof Number; void 0; this.x", TScriptShape::Plain },
        { "", TScriptShape::Plain },
        // Loops and their own variables.
        { "var s = 0; for (var i = 0; i < 3; i++) { s += i; } s", TScriptShape::Loops },
        { "while (true) {}", TScriptShape::Loops },
        { "do { n--; } while (n > 0)", TScriptShape::Loops },
        { "for (k in Math) ++n", TScriptShape::Loops },
        { "if (x) { y = 1 } else y = 2", TScriptShape::Loops },
        { "a = [1, 2]; a[0]", TScriptShape::Loops },
        // Whatever might change a standard object, or that cannot be read.
        { "Math.leak = 5", TScriptShape::Open },
        { "String.prototype.q = 'Q'", TScriptShape::Open },
        { "Math['leak'] = 5", TScriptShape::Open },
        { "this.__proto__.g += 1", TScriptShape::Open },
        { "__proto__ = null", TScriptShape::Open },
        { "Math.x++", TScriptShape::Open },
        { "++Math.x", TScriptShape::Open },
        { "delete Math.floor", TScriptShape::Open },
        { "for (Math.x in Math) ;", TScriptShape::Open },
        { "with (Math) abs = 1", TScriptShape::Open },
        { "Array.prototype.push.call(Array.prototype, 9)", TScriptShape::Open },
        { "Object.defineProperty(Math, 'x', {})", TScriptShape::Open },
        { "var d = Object.defineProperty; d(Math, 'x', {})", TScriptShape::Open },
        // A pure name given another function, called by its name.
        { "Number = eval; Number('Math.x = 1')", TScriptShape::Open },
        { "var toFixed = eval; this.toFixed('Math.x = 1')", TScriptShape::Open },
        { "for (Sum in Math) ;", TScriptShape::Open },
        { "x = { valueOf: String.prototype.match }; x + 1", TScriptShape::Open },
        { "'a1'.match('(\\\\d)')", TScriptShape::Open }, // the last match is global
        { "/(\\d+)/.exec('x42')", TScriptShape::Open },
        { "x = 1 / /2/.source", TScriptShape::Open },
        { "if (x) /a/.test(y)", TScriptShape::Open },
        { "(function () { return 1; })()", TScriptShape::Open },
        { "eval('Math.x = 1')", TScriptShape::Open },
        { "(0, eval)('Math.x = 1')", TScriptShape::Open },
        { "Math['abs'](1)", TScriptShape::Open },
        { "new Function('while(1);')", TScriptShape::Open },
        { "x /* note */ + 1", TScriptShape::Open },
        { "1 // note", TScriptShape::Open },
        { "'unclosed", TScriptShape::Open },
        { "M\\u0061th.leak = 1", TScriptShape::Open },
        { "\xc3\xa9 = 1", TScriptShape::Open },
        { "try { x } catch (e) {}", TScriptShape::Open },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(scriptShape(QString::fromUtf8(c.program)), c.shape);
    }
}
