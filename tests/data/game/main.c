/* A game's main program: what its overlays call and read. */
int score = 3;
int table[4] = {1, 2, 3, 4};
int add_score(int n) { score += n; return score; }
int mul(int a, int b) { return a * b; }
int main_entry(int n) { return add_score(mul(n, table[1])); }
