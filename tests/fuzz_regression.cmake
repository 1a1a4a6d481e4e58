# Inputs that the fuzz targets (tests/fuzz) or a review of their weak spots turned up.
quenlar_test(fuzz_regression_tests MAIN core
    SOURCES FuzzRegressionTest.cpp
    LIBS random_source test_support_core)
