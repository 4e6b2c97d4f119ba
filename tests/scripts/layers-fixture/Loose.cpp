// A command loose at the top of the source tree: the layer check must refuse it.
int RunSomething();
