/*
 * Defines the virtual destructor through which owners delete pictures by base pointer.
 */
#include "TGraphic.h"

TGraphic::~TGraphic() = default;
