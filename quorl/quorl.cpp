// The reference quorl tool (being written).
int main() { return 2; }
