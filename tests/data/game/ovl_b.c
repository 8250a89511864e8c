/* A second overlay at the same address: it sees main, never ovl_a. */
extern int score, table[4];
extern int add_score(int);
int ovl_b_entry(int n) { return add_score(table[3] + n) + score; }
void *const ovl_b_refs[] = {&table[1], (void *)ovl_b_entry};
