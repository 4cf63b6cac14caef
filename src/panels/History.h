// Back and forward history of one panel's folders: a fixed number of entries with a current
// position, like a browser's.  Main thread.
#pragma once

#include <QString>
#include <QVector>
#include <functional>

class TKRStringHistory {
public:
    explicit TKRStringHistory(int capacity);

    bool CanBack() const { return FCurrentIndex > 0; }
    bool CanForward() const { return FCurrentIndex < FLastIndex; }
    // The entry at index, or an empty string outside 0..LastIndex().
    QString Get(int index) const;
    // Drops every entry after index; raises no event.
    void Truncate(int index);
    // Records a newly visited folder.  A path equal to the newest entry adds nothing.
    void Add(const QString& path);
    // Steps back or forward; the entry now current, or an empty string when there is none.
    QString Back();
    QString Forward();

    int LastIndex() const { return FLastIndex; }
    int CurrentIndex() const { return FCurrentIndex; }
    int Capacity() const { return FCapacity; }

    std::function<void(TKRStringHistory* sender)> OnChange;

private:
    void changed();

    int FLastIndex = -1;
    int FCurrentIndex = -1;
    QVector<QString> FEntries;
    int FCapacity;
};
