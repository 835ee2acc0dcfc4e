// The program of a room's link check: it is linked with every object of
// one room and the rooms below it, never run. A call from the room into a
// room above it has nothing to resolve against and fails the link.
int main() { return 0; }
