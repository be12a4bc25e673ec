// The program of each layer's link check: the layer itself is linked whole
// beside it, so that every call the layer makes must find its definition in the
// layer or below.
int main() { return 0; }
