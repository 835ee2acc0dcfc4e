// The program of a room's link check: it is linked with every object of
// one room and the rooms below it, never run. A call from the room into a
// room above it has nothing to resolve against and fails the link; the
// link's launcher (cmake/ZubCalRoomLink.sh) then says under the linker's
// undefined references which room called a room it may not use.
int main() { return 0; }
