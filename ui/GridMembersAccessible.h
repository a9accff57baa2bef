#pragma once
// The display grid as a screen reader finds it: a group frame is a grouping
// of its widgets and its shown members; a value box reads as a read-only
// line edit (its text through the text interface), named by its group and
// label, its alarm said by its description; a label is static text.
namespace kvwin
{

// From now on GroupFrame, ValueBox and ValueLabel answer a screen reader so.
void installGridMembersAccessible();

} // namespace kvwin
