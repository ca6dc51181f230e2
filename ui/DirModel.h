// SPDX-License-Identifier: GPL-3.0-or-later
// The directory rows behind the main window's list, and the list's sort keys.
// Qt's views sort by one column only; the list sorts by several, each
// ascending or reversed, with CompareRows deciding each key.
#pragma once

#include "jobs/Entries.h"

#include <QAbstractTableModel>
#include <QFont>

#include <string>
#include <vector>

class DirModel : public QAbstractTableModel {
public:
	enum Column { kName = 0, kSize, kKind, kColumns };
	struct SortKey {
		int column;
		bool reversed;
		bool operator==(const SortKey&) const = default;
	};

	explicit DirModel(QObject* parent = nullptr);

	int rowCount(const QModelIndex& parent = {}) const override;
	int columnCount(const QModelIndex& parent = {}) const override;
	QVariant data(const QModelIndex& index, int role) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
	// Rows are chosen and dragged out; nothing is edited or dropped on them.
	Qt::ItemFlags flags(const QModelIndex& index) const override;

	void Clear();
	void Add(const DirEntry& item);
	// Sorts by the keys; rows equal on every key keep their order.
	void Sort();
	const DirEntry& Item(int row) const { return fItems[size_t(row)]; }
	size_t Count() const { return fItems.size(); }

	// A header click: the column becomes the only key, or the first key
	// reverses; with Shift the column is added as a further key, or that key
	// reverses. Then the rows are sorted again.
	void HeaderClicked(int column, bool shift);
	const std::vector<SortKey>& Keys() const { return fKeys; }

	void SetRowFont(const QFont& font) { fRowFont = font; }

	// What the columns show: the kind's full name ("Real number"), the
	// listing's word for a kind the objects do not know; the size as Look
	// gives it ("10.5 bytes").
	static std::string KindText(const DirEntry& item);
	static std::string SizeText(const DirEntry& item);

private:
	std::vector<DirEntry> fItems;
	std::vector<SortKey> fKeys{{kName, false}};
	QFont fRowFont;
};
