#pragma once

// Every call of the layer into a system service passes a named fault point
// first. Normally that does nothing; a test can make one point raise
// Exception, to prove that every caller cleans up on that path.
namespace faults {

void point(const char* name);

// For tests: the point that is to fail (null: none), and how often it did.
void failAt(const char* name);
int failures();

} // namespace faults
