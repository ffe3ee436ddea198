# Benchmarks of the core services.
