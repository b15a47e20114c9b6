#pragma once

#include <QString>

// What a report script can do at most, read from its text alone. The reading
// errs one way only: a script it cannot place is Open.
enum class TScriptShape {
    // Ends by itself and changes nothing outside its own variables: no loop,
    // no function of its own, no call but of the pure standard functions and
    // Sum, no assignment, no regular expression.
    Plain,
    // May run forever, but writes only its own variables: loops, blocks and
    // assignments to plain names on top of what Plain allows.
    Loops,
    // Anything else: it may change the standard objects.
    Open,
};

TScriptShape scriptShape(const QString& program);
