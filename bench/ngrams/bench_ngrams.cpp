// N-gram analysis over 10,000 pages of 1,000 words: phrases per second and peak memory.
// Run: build/app/bin/bench_ngrams [pages] [words]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "TesselCore/ProcessMetrics.h"
#include "TesselParse/NGramAnalysis.h"

#include <sys/resource.h>

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int wordsPerPage = argc > 2 ? std::atoi(argv[2]) : 1'000;

    // A Zipf-like vocabulary with shared boilerplate, as real sites have.
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 20'000; ++i) vocabulary.push_back("wort" + std::to_string(i));
    const char* boilerplate = "Kostenloser Versand ab 50 Euro und Rückgabe innerhalb von 30 Tagen. ";
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::string> documents;
    documents.reserve(static_cast<size_t>(pages));
    for (int p = 0; p < pages; ++p) {
        // Every page opens with the same sentence, so its phrases occur in all documents.
        std::string text = boilerplate;
        for (int w = 0; w < wordsPerPage; ++w) {
            // Cubing the draw favours low indexes: 0.5 becomes 0.125 and picks word 2500 of
            // 20,000, so half of all words come from the first eighth of the vocabulary. The
            // remainder below keeps the index in range even if the product rounds up to the size.
            size_t index = static_cast<size_t>(std::pow(uniform(rng), 3.0) * static_cast<double>(vocabulary.size()));
            text += vocabulary[index % vocabulary.size()];
            // Ends a sentence after every 17th word.
            text += (w % 17 == 16) ? ". " : " ";
        }
        documents.push_back(std::move(text));
    }

    auto tokenStart = std::chrono::steady_clock::now();
    size_t tokens = 0;
    // Tokenises on its own first, to show beside the full analysis what splitting into words
    // costs.
    for (const auto& document : documents) tokens += tessel::parse::NGramAnalysis::words(document).size();
    double tokenSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tokenStart).count();
    std::printf("ngrams: tokenising alone %.2f s (%zu words)\n", tokenSeconds, tokens);

    auto start = std::chrono::steady_clock::now();
    auto result = tessel::parse::NGramAnalysis::analyze(documents, tessel::parse::NGramAnalysis::Options(3, 2, 100));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    struct rusage usage {};
    // The peak covers the whole process up to here, including the generated documents and the
    // tokenising pass, not the analysis alone. Linux reports it in KiB, hence the division by
    // 1024.
    getrusage(RUSAGE_SELF, &usage);
    // Counts one phrase position per generated word and leaves out the boilerplate. The defaults
    // give 10 million, so the goal is met when the analysis takes 10 s or less.
    double windows = static_cast<double>(pages) * static_cast<double>(wordsPerPage);
    std::printf("ngrams: %d pages x %d words, %zu phrases kept, %.2f s\n", pages, wordsPerPage, result.size(), seconds);
    std::printf("ngrams: %.0f phrases/s (goal >= 1000000) | peak memory %.0f MB (goal <= 2048)\n", windows / seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
