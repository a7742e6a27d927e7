// plclipper: the clip service.
#include "ClipperMain.h"

int main() {
    return ClipperMain();
}
